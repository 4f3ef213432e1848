// dialect: cod2
// Counted loops, continue and break; the step and the test fuse at install.
// expect result: 25
// expect: sum: Const 0; StoreLocal 1; Const 1; StoreLocal 2; LoadLocal 2; LoadLocal 0; Lt; JumpIfFalse 24; LoadLocal 2; Const 2; Mod; Const 3; Eq; JumpIfFalse 15; Jump 19; LoadLocal 1; LoadLocal 2; Add; StoreLocal 1; LoadLocal 2; Const 4; Add; StoreLocal 2; Jump 4; LoadLocal 1; Return

sum(n)
{
	total = 0;
	for (i = 0; i < n; i++)
	{
		if (i % 2 == 0)
			continue;
		total += i;
	}
	return total;
}

main()
{
	n = 0;
	while (1)
	{
		n++;
		if (n >= 10)
			break;
	}
	return sum(n);
}
