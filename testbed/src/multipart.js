// The platform's own rules for completing a multipart upload, checked against
// the parts the store holds before the store is asked to assemble the object.

export const MIN_PART_SIZE = 5 * 1024 * 1024;

const stripQuotes = (etag) => etag.replace(/"/g, '');

/**
 * Checks the "parts" member of a completion request. Returns the parts as
 * {partNumber, etag} or throws an Error saying what is malformed.
 */
export function parseCompletionParts(body) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw new Error('body must be a JSON object');
  }
  const { parts } = body;
  if (!Array.isArray(parts) || parts.length === 0) {
    throw new Error('"parts" must be a non-empty array');
  }
  return parts.map((part, index) => {
    if (part === null || typeof part !== 'object') {
      throw new Error(`parts[${index}] must be an object`);
    }
    if (!Number.isInteger(part.PartNumber) || part.PartNumber < 1 || part.PartNumber > 10000) {
      throw new Error(`parts[${index}].PartNumber must be an integer from 1 to 10000`);
    }
    if (typeof part.ETag !== 'string' || stripQuotes(part.ETag) === '') {
      throw new Error(`parts[${index}].ETag must be a non-empty string`);
    }
    return { partNumber: part.PartNumber, etag: stripQuotes(part.ETag) };
  });
}

/**
 * Checks the requested parts against the stored ones ({partNumber, size,
 * etag}). Returns null when the upload may complete, else the S3-style error
 * {code, message, extra}.
 */
export function checkCompletion(requested, stored) {
  for (let i = 0; i < requested.length; i++) {
    const number = requested[i].partNumber;
    if (i > 0 && number <= requested[i - 1].partNumber) {
      return {
        code: 'InvalidPartOrder',
        message: 'The list of parts was not in ascending order. The parts list must be specified in order by part number.',
        extra: { PartNumber: number },
      };
    }
    if (number !== i + 1) {
      return {
        code: 'InvalidPartOrder',
        message: `Part numbers must run from 1 without gaps: expected part ${i + 1}, got part ${number}.`,
        extra: { PartNumber: number },
      };
    }
  }
  const byNumber = new Map(stored.map((part) => [part.partNumber, part]));
  for (const part of requested) {
    const held = byNumber.get(part.partNumber);
    if (!held) {
      return {
        code: 'InvalidPart',
        message: `One or more of the specified parts could not be found: part ${part.partNumber} was not uploaded.`,
        extra: { PartNumber: part.partNumber, ETag: part.etag },
      };
    }
    if (held.etag !== part.etag) {
      return {
        code: 'InvalidPart',
        message: `The ETag of part ${part.partNumber} does not match the uploaded part.`,
        extra: { PartNumber: part.partNumber, ETag: part.etag },
      };
    }
  }
  for (const part of requested.slice(0, -1)) {
    const { size } = byNumber.get(part.partNumber);
    if (size < MIN_PART_SIZE) {
      return {
        code: 'EntityTooSmall',
        message: 'Your proposed upload is smaller than the minimum allowed object size.',
        extra: { PartNumber: part.partNumber, ProposedSize: size, MinSizeAllowed: MIN_PART_SIZE },
      };
    }
  }
  return null;
}
