#include maps\mp\_utility;
f() { self waittill("e", a, b); self notify("x", a); self endon("y"); prof_begin("z"); thread g(); }