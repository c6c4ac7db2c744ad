// Counting semaphores (interim: no sleeping; a contended down spins).
#include <zorva/semaphore.h>

extern "C" {
void sema_init(struct semaphore *sem, int val)
{
	raw_spin_lock_init(&sem->lock);
	sem->count = val;
	sem->wait_list.next = sem->wait_list.prev = &sem->wait_list;
}

int down_trylock(struct semaphore *sem)
{
	unsigned long flags;
	int busy;
	raw_spin_lock_irqsave(&sem->lock, flags);
	busy = sem->count == 0;
	if (!busy)
		sem->count--;
	raw_spin_unlock_irqrestore(&sem->lock, flags);
	return busy;
}

void down(struct semaphore *sem)
{
	while (down_trylock(sem))
		;
}

void up(struct semaphore *sem)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&sem->lock, flags);
	sem->count++;
	raw_spin_unlock_irqrestore(&sem->lock, flags);
}
}
