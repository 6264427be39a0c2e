#ifndef VEXLIN_SETUP_SETUP_EDITOR_H
#define VEXLIN_SETUP_SETUP_EDITOR_H

#include "run/run_context.h"
#include "settings/config_block.h"

namespace vexlin {

/// Whether the setup goes on after a cycle.
enum class SetupStep {
    KeepEditing, ///< draw the screen again and read the next key
    Finish,      ///< Q was pressed or the input ended: store and end the run
};

/// Puts the defaults of every setup run into block: all 186 bytes blank, the output name "LIST"
/// and the uploader line on. The first cycle brings the header choice and the colour codes to
/// their defaults (internal header, "07").
void resetSetupDefaults(ConfigBlock& block);

/// Brings block to values the setup can store, as the screen just drawn shows them: every
/// invalid colour code becomes "07", an includeUploader other than 0 or 1 becomes 1 and an
/// externalHeader other than 0 or 1 becomes 0; with the internal header the header file name is
/// emptied.
void settleSetupValues(ConfigBlock& block);

/// The help screen with the colour numbers; waits for a key. False when the input ended instead.
bool showSetupHelp(RunContext& context);

/// One cycle: draws the screen, settles the values it shows, reads a key, edits the item it
/// names, then widens a one-character colour code typed for keys 1..8 with a leading "0" and
/// upper-cases the output name. Finish after Q or q, or when the input ended during the cycle.
SetupStep runSetupCycle(RunContext& context);

/// The editing part of the setup: the title, the defaults, then cycles until Finish. The block
/// then holds the values to store.
void editSettings(RunContext& context);

} // namespace vexlin

#endif
