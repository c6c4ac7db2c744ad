// Allocation flags: where an allocation may sleep and what it may do to
// find memory.
#pragma once

#define __GFP_IO 0x40u
#define __GFP_FS 0x80u
#define __GFP_ZERO 0x8000u
#define __GFP_DIRECT_RECLAIM 0x400000u
#define __GFP_KSWAPD_RECLAIM 0x1000000u
#define __GFP_RECLAIM (__GFP_DIRECT_RECLAIM | __GFP_KSWAPD_RECLAIM)

#define GFP_NOWAIT __GFP_KSWAPD_RECLAIM
#define GFP_KERNEL (__GFP_RECLAIM | __GFP_IO | __GFP_FS)
