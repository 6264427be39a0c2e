#include "app/startup.h"
#include "config/config_block.h"
#include "platform/interrupts.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
    vexlin::installInterruptHandlers();
    vexlin::PosixPlatform posix;
    vexlin::RunContext context(posix.platform(), vexlin::programConfigBlock());
    return vexlin::runProgram(context, vexlin::commandLineWords(argc, argv));
}
