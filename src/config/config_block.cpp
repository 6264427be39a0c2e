#include "config/config_block.h"

// The block must occupy bytes of the program file so that setup can rewrite it there. A zero
// initialiser alone would put it into .bss, which has no bytes in the file; the section name
// keeps it among the initialised data. The plain C name lets tools find it in the symbol table.
extern "C" {
__attribute__((section(".data.vexlin_config"), used)) vexlin::ConfigBlock vexlin_config_block{};
}

namespace vexlin {

ConfigBlock& programConfigBlock() {
    return vexlin_config_block;
}

} // namespace vexlin
