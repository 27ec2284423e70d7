// Extensions under which pasted, dropped and picked files are stored.

const IMAGE_TYPES: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
};

const AUDIO_NAMES = ["mp3", "wav", "ogg", "m4a", "aac", "flac", "webm", "opus"];
const AUDIO_TYPES: Record<string, string> = {
  "audio/mpeg": "mp3",
  "audio/wav": "wav",
  "audio/x-wav": "wav",
  "audio/ogg": "ogg",
  "audio/mp4": "m4a",
  "audio/aac": "aac",
  "audio/flac": "flac",
  "audio/webm": "webm",
};

function nameExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** The card editor's rule: the name's extension when 2 to 5 letters or digits, else by type, else png. */
export function cardImageExtension(name: string, type: string): string {
  const ext = nameExtension(name);
  if (/^[a-z0-9]{2,5}$/.test(ext)) return ext;
  return IMAGE_TYPES[type.toLowerCase()] ?? "png";
}

/** The note editor's rule: the name's extension (jpeg as jpg), else by type, else png. */
export function noteImageExtension(name: string, type: string): string {
  const ext = nameExtension(name);
  if (/^[a-z0-9]+$/.test(ext)) return ext === "jpeg" ? "jpg" : ext;
  return imageTypeExtension(type);
}

/** The extension of an image type ("image/svg+xml" as svg, jpeg as jpg), else png. */
export function imageTypeExtension(type: string): string {
  const sub =
    type
      .toLowerCase()
      .replace(/^image\//, "")
      .split(";")[0] ?? "";
  if (sub === "svg+xml") return "svg";
  if (sub === "jpeg" || sub === "pjpeg") return "jpg";
  return /^[a-z0-9]+$/.test(sub) ? sub : "png";
}

export function audioExtension(name: string, type: string): string {
  const ext = nameExtension(name);
  if (AUDIO_NAMES.includes(ext)) return ext;
  return AUDIO_TYPES[type.toLowerCase()] ?? "mp3";
}

export const isImageFile = (file: { type: string }) => file.type.startsWith("image/");
export const isAudioFile = (file: { type: string }) => file.type.startsWith("audio/");

/** A file's name without its extension. */
export function baseName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The file as a data URL. */
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error("Could not read file."));
    reader.readAsDataURL(file);
  });
}
