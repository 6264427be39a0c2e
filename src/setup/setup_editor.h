#ifndef VEXLIN_SETUP_SETUP_EDITOR_H
#define VEXLIN_SETUP_SETUP_EDITOR_H

#include <string_view>

#include "run/run_context.h"
#include "settings/config_block.h"

namespace vexlin {

/// Whether the setup goes on after a cycle.
enum class SetupStep {
    KeepEditing, ///< draw the screen again and read the next key
    Finish,      ///< Q was pressed or the input ended: store and end the run
};

/// The name the setup shows for a colour number 0..15 ("Black" .. "HiWhite").
std::string_view setupColorName(int color);

/// Puts the defaults of every setup run into block: all 186 bytes blank, the output name "LIST"
/// and the uploader line on. The first drawing brings the header choice and the colour codes to
/// their defaults (internal header, "07").
void resetSetupDefaults(ConfigBlock& block);

/// Clears the screen and draws the heading, the preview in the chosen colours, the menu and the
/// prompt line. Resolves every colour code (an invalid one becomes "07") and brings an
/// includeUploader other than 0 or 1 to 1 and an externalHeader other than 0 or 1 to 0; with the
/// internal header the header file name is emptied.
void drawSetupScreen(RunContext& context);

/// The help screen with the colour numbers; waits for a key. False when the input ended instead.
bool showSetupHelp(RunContext& context);

/// One cycle: draws the screen, reads a key, edits the item it names, then widens a
/// one-character colour code typed for keys 1..8 with a leading "0" and upper-cases the output
/// name. Finish after Q or q, or when the input ended during the cycle.
SetupStep runSetupCycle(RunContext& context);

/// The editing part of the setup: the title, the defaults, then cycles until Finish. The block
/// then holds the values to store.
void editSettings(RunContext& context);

} // namespace vexlin

#endif
