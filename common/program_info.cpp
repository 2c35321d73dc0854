/*
 * Builds the already-running error on the first call and gives every caller a reference to that
 * one object.
 */
#include "common/program_info.h"

namespace tw {

const Error& errAlreadyRunning() {
    static const Error err = makeError("Tarrowind is already running");
    return err;
}

}  // namespace tw
