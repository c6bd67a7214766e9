#pragma once

// Hands freed memory back to the system. glibc keeps what a thread frees in
// that thread's arena for its next use, so the tens of MB that building a big
// listing or holding its answer took would otherwise stay with the process.
// Does nothing with other C libraries.
void ReturnFreedMemory();
