#include "platform/host_callback.h"

#if defined(_WIN32) && defined(__i386__)

// int torva_call_either_convention(TorvaAttachCallback callback, int state, int arg)
// The stack pointer is saved in ebp before the arguments are pushed and
// restored from it after the call, whoever removed them. ebp is callee-saved
// in both conventions, so the callback gives it back unchanged.
extern "C" int torva_call_either_convention(TorvaAttachCallback callback, int state, int arg);
asm(R"(
    .text
    .p2align 4
    .globl _torva_call_either_convention
    .def _torva_call_either_convention; .scl 2; .type 32; .endef
_torva_call_either_convention:
    pushl %ebp
    movl %esp, %ebp
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *8(%ebp)
    movl %ebp, %esp
    popl %ebp
    ret
)");

namespace torva {

int CallHostCallback(TorvaAttachCallback callback, int state, int arg) {
  return torva_call_either_convention(callback, state, arg);
}

}  // namespace torva

#else

namespace torva {

int CallHostCallback(TorvaAttachCallback callback, int state, int arg) { return callback(state, arg); }

}  // namespace torva

#endif
