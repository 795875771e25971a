// COM initialisation on the calling thread, counted so that the library never uninitialises
// COM on a thread more often than its own initialisations there succeeded.
#pragma once

namespace hl {

// CoInitialize(NULL); a success is counted for this thread.
void ComInitialize();
// CoUninitialize, only while this thread holds a counted initialisation of the library's.
void ComUninitialize();

// Forgets the calling thread's count (tests only).
void ResetComCountForTesting();

}  // namespace hl
