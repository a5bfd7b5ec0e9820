#pragma once

namespace quorvex {

// Has the C library reuse the memory of freed images instead of returning it to the system after every picture;
// faulting those pages in again costs a quarter of a read. Limits that the host has set with mallopt stay in force.
void KeepImageMemoryForReuse();

}  // namespace quorvex
