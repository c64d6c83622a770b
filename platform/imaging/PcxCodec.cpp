// Written with the PCX decoder.
