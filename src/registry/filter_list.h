// The filters after "None", in id order: X(name, display name, workers).
// `name` names a filter's functions (render_<name>, <name>_row_plain,
// <name>_rows, ...) and its plain model in the tests; the display name is
// checked against the header's facts. `workers` says which row workers the
// filter has besides its plain row:
//   walked_rows          vector rows and their twins with streaming stores
//   hq_frames            vector rows, and frames that carry each row's
//                        classification down strips of columns
//   hq_streaming_frames  as hq_frames, with the frames' streaming twins
#pragma once

#define MERVALO_FILTERS(X)                       \
    X(epx, "EPX", walked_rows)                   \
    X(epx_plus, "EPX Plus", walked_rows)         \
    X(scale2x, "Scale2x", walked_rows)           \
    X(scale3x, "Scale3x", walked_rows)           \
    X(two_x_sai, "2xSaI", walked_rows)           \
    X(super_2xsai, "Super 2xSaI", walked_rows)   \
    X(super_eagle, "Super Eagle", walked_rows)   \
    X(hq2x, "HQ2x", hq_frames)                   \
    X(hq2xs, "HQ2xS", hq_frames)                 \
    X(hq3x, "HQ3x", hq_streaming_frames)         \
    X(hq3xs, "HQ3xS", hq_streaming_frames)       \
    X(lq2x, "LQ2x", walked_rows)                 \
    X(phosphor3x, "Phosphor3x", walked_rows)

// The vector workers of a filter by its `workers`, each as
// D(declaring macro, worker name).
#define MERVALO_VECTOR_WORKERS(D, name, workers) MERVALO_VECTOR_WORKERS_##workers(D, name)
#define MERVALO_VECTOR_WORKERS_walked_rows(D, name) \
    D(MERVALO_DECLARE_ROW_IN, name##_row) D(MERVALO_DECLARE_ROW_IN, name##_streaming_row)
#define MERVALO_VECTOR_WORKERS_hq_frames(D, name) \
    D(MERVALO_DECLARE_ROW_IN, name##_row) D(MERVALO_DECLARE_FRAME_IN, name##_frame)
#define MERVALO_VECTOR_WORKERS_hq_streaming_frames(D, name) \
    MERVALO_VECTOR_WORKERS_hq_frames(D, name) D(MERVALO_DECLARE_FRAME_IN, name##_streaming_frame)
