#include "run/run_state.hpp"

namespace tavrick {

TAVRICKDEF state;

}  // namespace tavrick
