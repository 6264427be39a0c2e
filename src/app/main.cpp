#include "app/startup.h"
#include "platform/interrupts.h"
#include "platform/posix/posix_platform.h"
#include "settings/config_block.h"

int main(int argc, char** argv) {
    vexlin::installInterruptHandlers();
    vexlin::PosixPlatform posix;
    vexlin::RunContext context(posix.platform(), vexlin::programConfigBlock());
    return vexlin::runProgram(context, vexlin::commandLineWords(argc, argv));
}
