# One line per host test: talvek_host_test(<area> SOURCES <kernel sources>).
