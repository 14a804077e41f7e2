#include "native_p.h"

namespace native {

bool residualScriptIsBatch()
{
    return true;
}

} // namespace native
