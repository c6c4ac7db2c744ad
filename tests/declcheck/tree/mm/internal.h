// Fixture: a private header that redeclares another directory's service.
#pragma once
extern "C" int num_parse(const char *s, int *res);
