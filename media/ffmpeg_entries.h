// The table of FFmpeg entry points, bound by name at run time.
//
// Private to the FFmpeg units: only their .cpp files (in the media library
// and the export audio of publish/audio) and their tests include this
// header, so FFmpeg's headers never reach a caller of either. The
// pointers are nil until LoadFFmpegLibraries (media/ffmpeg_loader.h) has
// bound them; after it answered true they never change again, so any thread
// may read them without a lock.
//
// Only the functions the FFmpeg units call are bound; the audio units add
// theirs to the lists below. Each library also binds its *_version entry,
// which the loader checks against the headers compiled here, since the
// structures the code reads (AVFrame, AVStream, ...) must match the library.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// X(name) for every entry point of a library.
#define XYL_FF_AVUTIL_ENTRIES(X)                                                                             \
  X(avutil_version)                                                                                          \
  X(av_buffer_ref)                                                                                           \
  X(av_buffer_unref)                                                                                         \
  X(av_dict_get)                                                                                             \
  X(av_display_rotation_get)                                                                                 \
  X(av_frame_alloc)                                                                                          \
  X(av_frame_free) X(av_frame_unref) X(av_free) X(av_malloc) X(av_reduce) X(av_rescale_q) X(av_strerror)     \
      X(av_hwdevice_ctx_create) X(av_hwdevice_find_type_by_name) X(av_hwframe_transfer_data)                 \
          X(av_image_get_buffer_size) X(av_image_fill_arrays) X(av_log_set_level) X(av_get_bytes_per_sample) \
              X(av_samples_get_buffer_size) X(av_fast_malloc) X(av_realloc) X(av_freep)                      \
                  X(av_channel_layout_default) X(av_channel_layout_compare) X(av_channel_layout_copy)        \
                      X(av_channel_layout_uninit) X(av_opt_set) X(av_compare_ts) X(av_frame_get_buffer)     \
                          X(av_frame_make_writable)
#define XYL_FF_SWSCALE_ENTRIES(X) X(swscale_version) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)
#define XYL_FF_SWRESAMPLE_ENTRIES(X) \
  X(swresample_version) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) X(swr_get_delay)
#define XYL_FF_AVCODEC_ENTRIES(X)                                                                    \
  X(avcodec_version)                                                                                 \
  X(av_packet_alloc)                                                                                 \
  X(av_packet_free)                                                                                  \
  X(av_packet_unref)                                                                                 \
  X(avcodec_alloc_context3)                                                                          \
  X(avcodec_free_context)                                                                            \
  X(avcodec_parameters_to_context) X(avcodec_find_decoder) X(avcodec_flush_buffers) X(avcodec_open2) \
      X(avcodec_receive_frame) X(avcodec_send_packet) X(avcodec_get_hw_config) X(avcodec_find_encoder_by_name) \
          X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_parameters_from_context)               \
              X(av_packet_rescale_ts)
#define XYL_FF_AVFORMAT_ENTRIES(X)                                                               \
  X(avformat_version)                                                                            \
  X(av_read_frame)                                                                               \
  X(av_seek_frame)                                                                               \
  X(av_stream_get_side_data)                                                                     \
  X(avformat_alloc_context)                                                                      \
  X(avformat_close_input)                                                                        \
  X(avformat_find_stream_info) X(avformat_open_input) X(avio_alloc_context) X(avio_context_free) \
      X(avio_feof) X(av_guess_format) X(avformat_alloc_output_context2) X(avformat_new_stream)           \
          X(avformat_write_header) X(av_interleaved_write_frame) X(av_write_trailer) X(avformat_free_context)
#define XYL_FF_AVFILTER_ENTRIES(X)

namespace media {

struct TFFmpegEntries {
#define XYL_FF_POINTER(Name) decltype(&::Name) Name = nullptr;
  XYL_FF_AVUTIL_ENTRIES(XYL_FF_POINTER)
  XYL_FF_SWSCALE_ENTRIES(XYL_FF_POINTER)
  XYL_FF_SWRESAMPLE_ENTRIES(XYL_FF_POINTER)
  XYL_FF_AVCODEC_ENTRIES(XYL_FF_POINTER)
  XYL_FF_AVFORMAT_ENTRIES(XYL_FF_POINTER)
  XYL_FF_AVFILTER_ENTRIES(XYL_FF_POINTER)
#undef XYL_FF_POINTER
};

// The process-wide table; see the header comment for when it may be read.
extern TFFmpegEntries FF;

}  // namespace media
