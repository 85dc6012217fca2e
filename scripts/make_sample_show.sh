#!/usr/bin/env bash
# make_sample_show.sh FOLDER: writes the sample show's media and its project FOLDER/sample.xyl.
#
# Twelve pictures of varied content (photo-like noise and gradients, a portrait one that is
# stored on its side with an EXIF orientation, a PNG with alpha, an animated GIF), a short video
# clip, a music track and a spoken-length comment tone; then a project of six slides (10.8 s)
# that uses them: image, text and video objects, pan and zoom keyframes, five of the built-in
# transitions, the music with a fade in and out, a sound comment on slide 3.
# The same inputs give the same files (fixed seeds, no time stamps in the media).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: make_sample_show.sh FOLDER" >&2
  exit 2
fi
folder=$1
mkdir -p "$folder/media"
folder=$(cd "$folder" && pwd)
media=$folder/media

picture() {  # picture NAME IMAGEMAGICK-ARGS...: a 960 x 540 picture unless the arguments size it
  local name=$1
  shift
  convert "$@" -strip "$media/$name"
}

# Photo-like pictures: smoothed noise under gradients, each from its own seed.
for i in 1 2 3 4 5 6; do
  picture "photo$i.jpg" -size 960x540 -seed "$i" plasma:fractal -blur 0x2 \
    \( -size 960x540 gradient:"hsl($((i * 50)),80%,40%)"-"hsl($((i * 50 + 120)),70%,75%)" \) \
    -compose softlight -composite -quality 90
done
picture gradient1.png -size 960x540 gradient:navy-gold
picture gradient2.jpg -size 960x540 -define gradient:angle=45 gradient:darkgreen-lightyellow -quality 92
# Portrait: drawn upright, stored turned a quarter to the left, so that only orientation 6
# (turn a quarter clockwise to view) shows it upright.
picture portrait.jpg -size 540x720 gradient:tomato-midnightblue -fill white -draw "circle 270,240 270,330" \
  -fill white -draw "rectangle 170,420 370,680" -rotate -90 -quality 90
exiftool -q -overwrite_original -n -Orientation=6 "$media/portrait.jpg"
# A badge with soft transparent edges.
picture badge.png -size 400x400 xc:none -fill "rgba(255,255,255,0.85)" -draw "circle 200,200 200,20" \
  -fill "rgba(200,30,60,0.9)" -draw "circle 200,200 200,110" -channel A -blur 0x6 +channel
# An animated GIF of four frames, a tenth of a second each, looping.
convert -size 320x240 -delay 10 -loop 0 xc:red xc:orange xc:yellow xc:lime -fill black \
  -draw "circle 160,120 160,60" "$media/anim.gif"
picture frame.png -size 960x540 xc:none -fill none -stroke white -strokewidth 12 \
  -draw "roundrectangle 20,20 940,520 30,30"

# Video clip: 3 s test pattern at 25 frames per second with a tone.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 \
  -f lavfi -i sine=frequency=660:duration=3 -c:v libx264 -pix_fmt yuv420p -preset veryfast \
  -c:a aac -b:a 96k -shortest -map_metadata -1 -fflags +bitexact "$media/clip.mp4"
# Music: 12 s of a two-note chord, as MP3 (the show's track); the comment: 1.5 s of a tone as WAV.
sox -R -q -n -r 44100 -c 2 "$media/music.wav" synth 12 sine 220 sine 277 remix 1,2 1,2 gain -8
lame --quiet -b 128 "$media/music.wav" "$media/music.mp3"
rm -f "$media/music.wav"
sox -R -q -n -r 22050 -c 1 -b 16 "$media/comment.wav" synth 1.5 sine 880 fade 0.05 1.5 0.2 gain -6

# The project. Slide i runs from opt_synchpos{i} (0 for the first) to opt_synchpos{i+1}, its
# transition taking the first 600 ms (slide 1 fades in from black; slide 2 pushes slide 1 up and
# out, slide 3 opens from the sides over 2, slide 4 slides in from the right over 3, slide 5 comes
# round with a clock hand, slide 6 dissolves in); slides 1, 2 and 4 hold still (no keyframe
# motion, no video, no animation) after their transition, the stretches where a played frame and an
# exported one can be compared; slide 6 pans and zooms.
guid() { printf '{5A4D504C-0000-4000-8000-%012d}' "$1"; }
# next_guid: the next object's GUID in $id (a counter, not a subshell, so that it counts).
next_guid() { objects=$((objects + 1)); id=$(guid "$objects"); }

image() {  # image NAME FILE SCALE X Y [KEYS...]
  local name=$1 file=$2 scale=$3 x=$4 y=$5
  shift 5
  next_guid
  cat <<EOF
  object $name:Image
    GUID=$id
    ImageName=$media/$file
EOF
  for key in "$@"; do echo "    $key"; done
  cat <<EOF
    object KeyPoint1:KeyPoint
      Time=0
      Position=$x,$y
      ScaleX=$scale
      ScaleY=$scale
    end
  end
EOF
}

pan_zoom() {  # pan_zoom NAME FILE FROM-ZOOM TO-ZOOM X0,Y0 X1,Y1: a picture moving over the slide
  next_guid
  cat <<EOF
  object $1:Image
    GUID=$id
    ImageName=$media/$2
    object KeyPoint1:KeyPoint
      Time=0
      Zoom=$3
      OffsX=${5%,*}
      OffsY=${5#*,}
    end
    object KeyPoint2:KeyPoint
      Origin=SlideEnd
      Time=0
      Zoom=$4
      OffsX=${6%,*}
      OffsY=${6#*,}
    end
  end
EOF
}

text() {  # text NAME "WORDS" Y SCALE
  next_guid
  cat <<EOF
  object $1:Text
    GUID=$id
    Text=$2
    FontName=DejaVu Sans
    FontStyle=Bold
    TextColor=#FFFFFF
    object KeyPoint1:KeyPoint
      Time=0
      Position=0,$3
      ScaleX=$4
      ScaleY=$4
    end
  end
EOF
}

slide() {  # slide N: the slide's section head; its objects follow, then end_slide
  echo "[Slide$1]"
  echo "SlideID=$1"
  echo "object Container:Root"
}

# A slide's transition entry: the effect it names, its own time (a transition without one lasts
# 0 ms: a cut) and the variant options it is drawn with (a push or gates without a "direction"
# has no variant and is dropped).
effect() {  # effect TRANSITION [KEYS...]
  echo "object TheEffect:AnEffect"
  echo "  ref=$1"
  echo "  time=$transition_ms"
  shift
  for key in "$@"; do echo "  $key"; done
  echo "end"
}

end_slide() {  # end_slide TRANSITION [KEYS...]: closes the slide's objects, names its transition
  echo "end"
  effect "$@"
  echo
}

objects=0
transition_ms=600
{
  cat <<EOF
[Main]
filetype=Project file of Xylomar
globalversion=1
minorversion=33
type=save
projectname=Sample show
opt_scr_width=640
opt_scr_height=360
object TheEffect:AnEffect
  time=$transition_ms
  object dissolve:dissolve
    stdidx=2
  end
  object push:push
    stdidx=9
  end
  object gates:gates
    stdidx=6
  end
  object slide:slide
    stdidx=10
  end
  object hourhand:hourhand
    stdidx=4
  end
end
object Music:Music
  object Track1:TMusicTrack
    object Item1:TMusicItem
      FileName=$media/music.mp3
      StartTime=0
      Duration=10800
      FadeIn=1000
      FadeOut=2000
      Volume=80
    end
  end
  object MusicOptions:TMusicOptions
    IsRepeat=0
  end
end

[Times]
opt_slidescount=6
opt_synchpos1=1800
opt_synchpos2=3600
opt_synchpos3=5400
opt_synchpos4=7200
opt_synchpos5=9000
opt_synchpos6=10800

EOF
  slide 1
  image Photo photo1.jpg 100 0 0
  text Title "Xylomar sample show" -70 12
  end_slide dissolve

  slide 2
  image Backdrop gradient1.png 100 0 0
  image Portrait portrait.jpg 45 -45 0
  image Badge badge.png 30 55 -40
  end_slide push direction=1000

  slide 3
  image Backdrop gradient2.jpg 100 0 0
  next_guid
  clip_master=$id
  cat <<EOF
  object Clip:Video
    GUID=$id
    ClipGUID=$(guid 900)
    Master=1
    object KeyPoint1:KeyPoint
      Time=0
      ScaleX=70
      ScaleY=70
    end
  end
EOF
  end_slide gates direction=10000000

  slide 4
  image Photo photo2.jpg 100 0 0
  image Frame frame.png 100 0 0
  echo "end"
  cat <<EOF
object Music:Music
  object SoundComment:TSoundComment
    FileName=$media/comment.wav
    StartTime=0
    Duration=1500
  end
end
$(effect slide direction=0100)

EOF

  slide 5
  image Photo photo3.jpg 100 0 0
  # The animation keys the editor writes when it takes in anim.gif: its frames atlas holds the
  # four frames in one row, each shown 100 ms, looping for ever.
  image Animation anim.gif 40 55 -25 AnimEnable=1 AnimColumns=4 AnimRows=1 AnimCount=4 \
    AnimInterval=100,100,100,100 AnimRepCount=0
  text Caption "Still moments" 75 9
  end_slide hourhand action=10 direction=100000000

  slide 6
  pan_zoom Photo photo4.jpg 110 140 0,0 -6,4
  image Inset photo5.jpg 30 -58 -55
  image Inset2 photo6.jpg 30 58 55
  end_slide dissolve

  cat <<EOF
[Tracks]
object Clip1:VideoClip
  ClipGUID=$(guid 900)
  MasterID=$clip_master
  StartSlideIdx=2
  FileName=$media/clip.mp4
  Duration=1800
  StartVideoTime=0
end
EOF
} > "$folder/sample.xyl"
echo "$folder/sample.xyl"
