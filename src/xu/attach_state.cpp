// The process-wide AttachState.
#include "xu/attach_state.h"

namespace hl {

AttachStateRecord AttachState;

void ResetAttachStateForTesting() { AttachState = AttachStateRecord{}; }

}  // namespace hl
