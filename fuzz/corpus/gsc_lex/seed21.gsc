#include rules\default;
#include Rules\Default\wait;
f() { rules\default::cvars(); thread rules\DEFAULT::cvars(); p = rules\default::cvars; self a\wait\thread\if::f(); }
