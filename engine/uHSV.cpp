// Written with its unit.
