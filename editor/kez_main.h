#pragma once

// The voice editor: the five user voices on a form, every change sent to the
// keyboard at once.
int kez_main(int argc, char** argv);
