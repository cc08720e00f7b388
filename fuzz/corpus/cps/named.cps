[MidiConfig]
PLAY=643c90
Mute_5=F0 43 10 xx F7 
Fader 1=0007b0
Motorfader=TRUE
