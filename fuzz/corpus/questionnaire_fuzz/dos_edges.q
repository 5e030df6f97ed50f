; DOS file

	First question?
*** Not a question 01-01-26 10:00
   ; comment
A question that runs on and on past the seventy-two characters a line may hold here
after the end
