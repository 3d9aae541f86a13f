// The options dialog.
#pragma once

int options_dialog();
