// Unit2
