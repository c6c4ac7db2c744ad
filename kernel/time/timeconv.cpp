// Calendar arithmetic in the proleptic Gregorian calendar: seconds since
// 1970-01-01 00:00:00 from a date (mktime64) and the date of a second count
// (time64_to_tm), for any year, before the epoch as well.
#include <zorva/time64.h>

namespace {

constexpr s64 kSecsPerHour = 3600;
constexpr s64 kSecsPerDay = 86400;

// Cumulative days at the start of each month and the length of the year,
// for ordinary and leap years.
constexpr unsigned short kMonthStartDay[2][13] = {
	{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
	{0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

bool is_leap_year(s64 year)
{
	return ((year % 4) == 0 && (year % 100) != 0) || (year % 400) == 0;
}

// Division rounded towards minus infinity.
s64 floor_div(s64 a, s64 b)
{
	return a / b - (a % b < 0);
}

// Leap years in [1, y] counted from year 0 (negative for negative y).
s64 leaps_up_to(s64 y)
{
	return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

// Leap years in [y1, y2).
s64 leaps_between(s64 y1, s64 y2)
{
	return leaps_up_to(y2 - 1) - leaps_up_to(y1 - 1);
}

} // namespace

extern "C" {

s64 mktime64(unsigned int year, unsigned int mon, unsigned int day, unsigned int hour,
             unsigned int min, unsigned int sec)
{
	// March becomes month 1 and February month 12, so the leap day is the
	// last day of the shifted year.
	if ((int)(mon -= 2) <= 0) {
		mon += 12;
		year -= 1;
	}
	s64 days = (s64)(u32)(year / 4 - year / 100 + year / 400 + 367 * mon / 12 + day) +
	           (s64)(u32)(year * 365) - 719499;
	return ((days * 24 + hour) * 60 + min) * 60 + sec;
}

void time64_to_tm(s64 totalsecs, int offset, struct tm64 *result)
{
	s64 days = totalsecs / kSecsPerDay;
	s64 rem = totalsecs % kSecsPerDay + offset;

	while (rem < 0) {
		rem += kSecsPerDay;
		days--;
	}
	while (rem >= kSecsPerDay) {
		rem -= kSecsPerDay;
		days++;
	}
	result->tm_hour = (int)(rem / kSecsPerHour);
	rem %= kSecsPerHour;
	result->tm_min = (int)(rem / 60);
	result->tm_sec = (int)(rem % 60);

	// 1970-01-01 was a Thursday.
	int wday = (int)((4 + days) % 7);
	result->tm_wday = wday < 0 ? wday + 7 : wday;

	s64 year = 1970;
	while (days < 0 || days >= (is_leap_year(year) ? 366 : 365)) {
		s64 guess = year + floor_div(days, 365);
		days -= (guess - year) * 365 + leaps_between(year, guess);
		year = guess;
	}
	result->tm_year = year - 1900;
	result->tm_yday = (int)days;

	const unsigned short *start = kMonthStartDay[is_leap_year(year)];
	int mon = 11;
	while (days < start[mon])
		mon--;
	result->tm_mon = mon;
	result->tm_mday = (int)(days - start[mon]) + 1;
}

}
