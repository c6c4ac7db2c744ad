// Asynchronous function calls: slow initialisation steps that run in
// parallel on the unbound workqueue while keeping an order for whoever
// needs their results. Each call gets an increasing cookie; a waiter waits
// until every call with a smaller cookie has finished, system-wide or
// within a domain of related calls.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

typedef u64 async_cookie_t;
typedef void (*async_func_t)(void *data, async_cookie_t cookie);

// "All calls".
#define ASYNC_COOKIE_MAX (~(async_cookie_t)0)

// Calls of a registered domain are also waited for by the system-wide
// waits; those of an unregistered one only explicitly.
struct async_domain {
	struct list_head pending; // jobs in cookie order
	unsigned registered : 1;
};

#define ASYNC_DOMAIN(name) struct async_domain name = {{&(name).pending, &(name).pending}, 1}
#define ASYNC_DOMAIN_EXCLUSIVE(name) struct async_domain name = {{&(name).pending, &(name).pending}, 0}

__BEGIN_C
// Schedules func(data, cookie) in the default domain or in `domain`; the
// cookie. Any context; when memory is short (or too many calls wait) the
// call runs at once in the caller.
async_cookie_t async_schedule(async_func_t func, void *data);
async_cookie_t async_schedule_domain(async_func_t func, void *data, struct async_domain *domain);
// Waits until no call of any registered domain, or of `domain`, is pending.
void async_synchronize_full(void);
void async_synchronize_full_domain(struct async_domain *domain);
// Waits until every call below `cookie` of the default domain, or of
// `domain` (none: of every registered domain), has finished.
void async_synchronize_cookie(async_cookie_t cookie);
void async_synchronize_cookie_domain(async_cookie_t cookie, struct async_domain *domain);
void async_unregister_domain(struct async_domain *domain);
// Whether the current task is a worker running an asynchronous call.
bool current_is_async(void);
__END_C
