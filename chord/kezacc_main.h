#pragma once

// The chord sequence sender: checks a whole chord file, then compiles it into
// one chord bank and sends that bank to the keyboard as one message.
int kezacc_main(int argc, char** argv);
