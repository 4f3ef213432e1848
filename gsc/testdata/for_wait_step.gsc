// dialect: cod2
// A wait as the step of a for paces the loop: the body runs once a frame,
// and a continue goes through the wait too. The first wait, from time 0, is
// due at 50 ms and so runs in the pass that takes the clock past 50 ms.
// frames: 4
// expect log: g(1) | - | h(2) | g(3) | h(4)
// expect: pace: CallBuiltin g 0; Pop; Const 0; Wait; Jump 0; ReturnUndef

pace()
{
	for (;; wait 0.05) g();
}

main()
{
	n = 1;
	for (;; wait 0.05)
	{
		if (n % 2 == 0)
		{
			h(n);
			n++;
			continue;
		}
		g(n);
		n++;
	}
}
