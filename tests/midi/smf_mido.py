#!/usr/bin/env python3
"""Standard MIDI Files made and read by python3-mido, for the SMF tests.

  smf_mido.py make DIR     writes the fixtures into DIR
  smf_mido.py dump FILE    one line per message: absolute ms (float), hex bytes (metas: "meta" type)
"""
import sys
import mido


def make(folder):
    # Format 0: notes with running status, a SysEx of 3000 bytes, tempo changes in the track.
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t = mido.MidiTrack()
    f.tracks.append(t)
    t.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
    for i in range(200):
        t.append(mido.Message('note_on', channel=i % 16, note=i % 128, velocity=1 + i % 126, time=37 + i % 11))
        if i % 25 == 0:
            t.append(mido.MetaMessage('set_tempo', tempo=300000 + 7919 * i, time=5))
        if i == 100:
            t.append(mido.Message('sysex', data=[(k * 7) % 128 for k in range(2998)], time=3))
        t.append(mido.Message('control_change', channel=i % 16, control=7, value=i % 128, time=1))
    f.save(folder + '/format0.mid')

    # Format 1: a tempo track with a dense tempo map (and one channel event), three note tracks.
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    tempo = mido.MidiTrack()
    f.tracks.append(tempo)
    tempo.append(mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0))
    tempo.append(mido.Message('program_change', channel=9, program=5, time=0))
    for i in range(400):
        tempo.append(mido.MetaMessage('set_tempo', tempo=250000 + (i * 104729) % 900000, time=3 + i % 5 if i else 0))
    for n in range(3):
        tr = mido.MidiTrack()
        f.tracks.append(tr)
        tr.append(mido.MetaMessage('track_name', name='T%d' % n, time=0))
        for i in range(300):
            tr.append(mido.Message('note_on', channel=n, note=(i + 40 * n) % 128, velocity=100, time=1 + (i * 7 + n) % 13))
            tr.append(mido.Message('note_off', channel=n, note=(i + 40 * n) % 128, velocity=0, time=2 + i % 3))
        tr.append(mido.Message('pitchwheel', channel=n, pitch=1000 * n, time=0))
    f.save(folder + '/format1.mid')

    # Placing into a VIP, at 120 BPM and 480 ticks a quarter (tick 480 = 500 ms): a tempo track
    # and two note tracks (channels 1 and 4), and a one-track file using channels 1 and 3.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    tempo = mido.MidiTrack()
    f.tracks.append(tempo)
    tempo.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    a = mido.MidiTrack()
    f.tracks.append(a)
    a += [mido.Message('note_on', channel=0, note=60, velocity=100, time=0),
          mido.Message('note_off', channel=0, note=60, velocity=0, time=120),
          mido.Message('note_on', channel=0, note=62, velocity=90, time=840),
          mido.Message('note_off', channel=0, note=62, velocity=0, time=120)]
    b = mido.MidiTrack()
    f.tracks.append(b)
    b += [mido.Message('note_on', channel=3, note=64, velocity=80, time=480),
          mido.Message('note_off', channel=3, note=64, velocity=0, time=120)]
    f.save(folder + '/place.mid')
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t = mido.MidiTrack()
    f.tracks.append(t)
    t += [mido.Message('note_on', channel=0, note=60, velocity=100, time=0),
          mido.Message('note_on', channel=2, note=67, velocity=100, time=480),
          mido.Message('note_off', channel=0, note=60, velocity=0, time=480),
          mido.Message('note_off', channel=2, note=67, velocity=0, time=0)]
    f.save(folder + '/mono.mid')


def dump(path):
    f = mido.MidiFile(path)
    ms = 0.0
    for m in f:
        ms += m.time * 1000.0
        if m.is_meta:
            extra = ''
            if m.type == 'set_tempo':
                extra = ' %d' % m.tempo
            print('%.6f meta %s%s' % (ms, m.type, extra))
        else:
            print('%.6f %s' % (ms, m.hex().replace(' ', '')))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        dump(sys.argv[2])
