// Runs the FSRS-6 reference optimizer on the training items that the
// fsrs_optimizer bench wrote, and judges both weight sets (the reference's
// and ours) on the held-out items with the reference's own evaluation.
//
// usage: node fsrs_reference.mjs <dataset.json> <result.json>
// dataset: {enableShortTerm, train: [[rating, deltaT, rating, deltaT, ...], ...],
//           test: [...], ours: [21 weights]}
// result:  {fitMs, fitCpuMs, weights, ours: {logLoss, rmseBins}, reference: {logLoss, rmseBins}}
import { readFileSync, writeFileSync } from 'node:fs'
import { computeParameters, FSRSBinding, FSRSBindingItem, FSRSBindingReview } from '@open-spaced-repetition/binding'

const [datasetPath, resultPath] = process.argv.slice(2)
if (!datasetPath || !resultPath) {
  console.error('usage: node fsrs_reference.mjs <dataset.json> <result.json>')
  process.exit(2)
}
const dataset = JSON.parse(readFileSync(datasetPath, 'utf8'))

const toItems = (flat) =>
  flat.map((pairs) => {
    const reviews = []
    for (let i = 0; i < pairs.length; i += 2) reviews.push(new FSRSBindingReview(pairs[i], pairs[i + 1]))
    return new FSRSBindingItem(reviews)
  })
const train = toItems(dataset.train)
const test = toItems(dataset.test)

const started = performance.now()
const cpuBefore = process.cpuUsage()
const weights = await computeParameters(train, { enableShortTerm: dataset.enableShortTerm })
const fitMs = performance.now() - started
const cpu = process.cpuUsage(cpuBefore)
const fitCpuMs = (cpu.user + cpu.system) / 1000

const judge = (w) => {
  const { logLoss, rmseBins } = new FSRSBinding(w).evaluate(test)
  return { logLoss, rmseBins }
}
writeFileSync(resultPath, JSON.stringify({ fitMs, fitCpuMs, weights, ours: judge(dataset.ours), reference: judge(weights) }))
