// dialect: cod4
// The value of || and && is the deciding operand itself.
// expect result: 5 0 7
// expect: either: LoadLocal 0; Dup; JumpIfTrue 5; Pop; LoadLocal 1; Return

either(a, b)
{
	return a || b;
}

both(a, b)
{
	return a && b;
}

main()
{
	return either(5, 7) + " " + both(0, 7) + " " + either(0, 7);
}
