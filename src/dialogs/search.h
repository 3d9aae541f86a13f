// Search and undo.
#pragma once

void search_dialog();
