; The questions a new user answers after registering
How did you hear of this BBS?
What modem do you use?
Which areas interest you most?
Do you run a BBS yourself?
