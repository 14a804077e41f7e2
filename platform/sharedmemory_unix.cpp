// POSIX form: Qt's System V segment for a native key is the one of
// ftok(key file, 'Q'); its attach count tells whether anybody still holds it.
#include "native_p.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace native {

bool removeAbandonedSharedMemory(const String &nativeKey)
{
    const key_t key = ::ftok(nativeKey.c_str(), 'Q');
    if (key == -1)
        return false;
    const int id = ::shmget(key, 0, 0);
    if (id == -1)
        return false;
    struct shmid_ds info { };
    if (::shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0)
        return false;
    return ::shmctl(id, IPC_RMID, nullptr) == 0;
}

} // namespace native
