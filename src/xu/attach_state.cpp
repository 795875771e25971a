// The process-wide AttachState.
#include "xu/attach_state.h"

namespace hl {

AttachStateRecord AttachState;

#if defined(HARROWLENSIO_TESTING)
void ResetAttachStateForTesting() { AttachState = AttachStateRecord{}; }
#endif

}  // namespace hl
