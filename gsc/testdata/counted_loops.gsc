// dialect: cod1
// Counted loops run through the interpreter's quick paths: an Int sum that
// wraps past the largest Int, remainders and quotients of negative operands,
// a float step, an array grown one element a turn and a level field summed
// from it, each read back after its loop.
// expect result: -2146984796 -26695040 7.5 300 8955050

main()
{
	s = 2147483000;
	for (i = 0; i < 1000; i++)
		s = s + i;
	r = 0;
	for (i = -7; i < 8; i++)
		r = r * 3 + i % -3 + i / 2;
	f = 0;
	for (x = 0.5; x < 3; x += 0.5)
		f = f + x;
	a = [];
	for (i = 0; i < 300; i++)
		a[i] = i * i;
	level.total = 0;
	for (i = 0; i < a.size; i++)
		level.total = level.total + a[i];
	return s + " " + r + " " + f + " " + a.size + " " + level.total;
}
