#include "native_p.h"

namespace native {

bool residualScriptIsBatch()
{
    return false;
}

} // namespace native
