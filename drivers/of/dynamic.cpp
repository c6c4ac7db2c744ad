// Run-time changes of the live tree. Only the node type is here so far: the
// kernel-object type every node is initialised with, whose release frees a
// node made at run time once its last reference is gone.
#include <zorva/of.h>
#include <zorva/pending.h>

extern "C" {

void of_node_release_kobj(struct kobject *kobj)
{
	TALVEK_PENDING();
}

const struct ktype dt_node_ktype = {
	.release = of_node_release_kobj,
};

}
