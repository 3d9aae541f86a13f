#include "entries/exit_dialog.h"

// Not built yet: leaving is always confirmed.
int exit_dialog() { return 1; }
void prepare_unattended_save() {}
