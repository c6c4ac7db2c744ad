// A sandbox for the boot-memory lists, shared by the suites that let boot
// code allocate or reserve.
#pragma once

#include <zorva/memblock.h>
#include <zorva/string.h>

// The boot-memory lists replaced, for one test, by 1 GiB of memory at
// 0x40000000 and nothing reserved; the real lists come back afterwards.
struct MemblockSandbox {
	static constexpr unsigned kMax = 128;
	struct memblock saved;
	struct memblock_area memory[kMax], reserved[kMax];

	MemblockSandbox()
	{
		saved = memblock;
		memcpy(memory, memblock.memory.regions, sizeof(memory));
		memcpy(reserved, memblock.reserved.regions, sizeof(reserved));
		empty(&memblock.memory);
		empty(&memblock.reserved);
		memblock_add(0x40000000, 0x40000000);
	}
	~MemblockSandbox()
	{
		memcpy(saved.memory.regions, memory, sizeof(memory));
		memcpy(saved.reserved.regions, reserved, sizeof(reserved));
		memblock = saved;
	}
	static void empty(struct memblock_list *list)
	{
		list->cnt = 1;
		list->total_size = 0;
		list->regions[0] = {0, 0, 0, list->regions[0].nid};
		list->regions[0].nid = MAX_NUMNODES;
	}
};

