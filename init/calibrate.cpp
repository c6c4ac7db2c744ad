// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/delay.h>
#include <zorva/clocksource.h>

extern "C" {

void calibrate_delay_loop(void)
{
	TALVEK_PENDING();
}

// Loops per jiffy given with "lpj=", 0 when not given.
unsigned long preset_lpj;

// Delay-loop units (architected-timer ticks) per jiffy, used by the delay
// routines; the calibration's starting value until it has run.
unsigned long loops_per_jiffy = 1UL << 12;

}

// Loops per jiffy from the architected timer's frequency; 0 until the time
// set-up supplies it.
unsigned long lpj_from_timer;
