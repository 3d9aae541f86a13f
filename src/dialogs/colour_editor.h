// The colour editor.
#pragma once

void colour_editor();
