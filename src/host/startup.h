#pragma once

namespace korvel {

// The program's entry: state, shell set-up, context thread, event loop.
int run_application(int argc, char** argv);

}  // namespace korvel
