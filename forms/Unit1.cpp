// Unit1
