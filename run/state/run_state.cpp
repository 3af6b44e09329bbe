#include "run/state/run_state.hpp"

namespace tavrick {

TAVRICKDEF state;

}  // namespace tavrick
