/*
 * Supplies fixed spellings as compile-time string views over literals, so reading one allocates
 * nothing and its text lives as long as the program. Being inline, each constant is a single
 * object shared by the source files that include the header. The resource names are templates
 * whose placeholders must be filled before use; the other constants are complete as they stand.
 */
#pragma once
// Named text constants for callers of the client library. Only LETTER_RUNES is read inside
// the library (by Util::rand_string_runes); the rest is vocabulary.

#include <string_view>

namespace onderacloud::consts {

inline constexpr std::string_view REGION_CN_NORTH1 = "cn-north-1";
inline constexpr std::string_view REGION_US_EAST1 = "us-east-1";
inline constexpr std::string_view REGION_AP_SINGAPORE1 = "ap-singapore-1";
// The inner names are the three region names above with "-inner" appended; as texts they do not
// compare equal to the plain ones.
inline constexpr std::string_view INNER_REGION_CN_NORTH1 = "cn-north-1-inner";
inline constexpr std::string_view INNER_REGION_US_EAST1 = "us-east-1-inner";
inline constexpr std::string_view INNER_REGION_AP_SINGAPORE1 = "ap-singapore-1-inner";
inline constexpr std::string_view HTTP = "http";
inline constexpr std::string_view HTTPS = "https";
inline constexpr std::string_view FILE_TYPE_VIDEO = "video";
inline constexpr std::string_view FILE_TYPE_IMAGE = "image";
inline constexpr std::string_view FILE_TYPE_OBJECT = "object";
inline constexpr std::string_view UPLOAD_FORMAT_MP4 = "mp4";
inline constexpr std::string_view UPLOAD_FORMAT_M3U8 = "m3u8";
inline constexpr std::string_view FORMAT_JPEG = "jpeg";
inline constexpr std::string_view FORMAT_PNG = "png";
inline constexpr std::string_view FORMAT_WEBP = "webp";
inline constexpr std::string_view FORMAT_AWEBP = "awebp";
inline constexpr std::string_view FORMAT_GIF = "gif";
inline constexpr std::string_view FORMAT_HEIC = "heic";
// The same text as FILE_TYPE_IMAGE, so the value alone does not tell which of the two was meant.
inline constexpr std::string_view FORMAT_ORIGINAL = "image";
inline constexpr std::string_view VOD_TPL_OBJ = "tplv-vod-obj";
inline constexpr std::string_view VOD_TPL_NOOP = "tplv-vod-noop";
inline constexpr std::string_view VOD_TPL_RESIZE = "tplv-vod-rs";
inline constexpr std::string_view VOD_TPL_CENTER_CROP = "tplv-vod-cc";
inline constexpr std::string_view VOD_TPL_SMART_CROP = "tplv-vod-cs";
inline constexpr std::string_view VOD_TPL_SIG = "tplv-bd-sig";
// The 52 ASCII letters, lower case first; the alphabet of the key generators.
inline constexpr std::string_view LETTER_RUNES =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Resource-name formats: each "%s" takes one text value, in order.
inline constexpr std::string_view RESOURCE_SPACE_FORMAT = "trn:vod:%s:*:space/%s";
// Takes one value where the space format takes two: "v1" gives "trn:vod::*:video_id/v1".
inline constexpr std::string_view RESOURCE_VIDEO_FORMAT = "trn:vod::*:video_id/%s";
// The field that holds "*" in the video and watermark formats is empty here.
inline constexpr std::string_view RESOURCE_STREAM_TYPE_FORMAT = "trn:vod:::stream_type/%s";
inline constexpr std::string_view RESOURCE_WATERMARK_FORMAT = "trn:vod::*:watermark/%s";
inline constexpr std::string_view ACTION_VOD_GET_PLAY_INFO = "vod:GetPlayInfo";
inline constexpr std::string_view STAR = "*";

}  // namespace onderacloud::consts
